// Classes, inheritance, virtual functions, static members and references.
struct base {
  int id;
  static int instances;
  base() : id(0) { ++instances; }
  virtual ~base() {}
  virtual int kind() const { return 0; }
  int get_id() const { return id; }
};

class derived : public base {
 public:
  derived(int w) : weight(w) {}
  int kind() const override { return 1; }
  int &weight_ref() { return weight; }
  void set(int w, const base &from) { weight = w + from.id; }

 protected:
  int weight;

 private:
  double ratio = 0.5;
};

template <class T>
struct holder {
  T value;
  T get() const { return value; }
};

int base::instances = 0;
holder<int> held = {7};

int use_classes(int n) {
  derived *d = new derived(n);
  // from is the object itself, whose id is 0, so weight keeps the value n.
  d->set(n, *d);
  int &r = d->weight_ref();
  r += held.get();
  // r refers to d's weight, so k is computed before the delete; for n = 3 it is 1 + 0 + (3 + 7) =
  // 11, and main returns 0.
  int k = d->kind() + d->get_id() + r;
  delete d;
  return k;
}

#ifdef WITH_MAIN
int main() { return use_classes(3) == 0; }
#endif
