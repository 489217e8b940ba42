// C++ constructs for the stabs reader's tests.
struct Shape {
  virtual ~Shape() {}
  virtual double area() const = 0;
  static int count;
  int id;
};
int Shape::count;

class Circle : public Shape {
 public:
  explicit Circle(double r) : radius(r) {}
  double area() const override { return 3.0 * radius * radius; }
  Circle &operator=(const Circle &other) {
    radius = other.radius;
    return *this;
  }
  int operator==(const Circle &other) const { return radius == other.radius; }
  void scale(double factor) volatile { radius = radius * factor; }

 protected:
  double radius;

 private:
  int hidden;
};

struct Base2 { int b2; };
struct Multi : Circle, private Base2 {
  Multi() : Circle(1.0) {}
  // b2 sits in a private base, so code outside Multi reaches it only through this reference.
  int &ref() { return b2; }
};

int use(const Circle &c, Multi *m) {
  Circle copy(2.0);
  // Assigning after construction calls the operator= written in Circle; initialising copy from c
  // would use the implicit copy constructor instead.
  copy = c;
  return (copy == c) + m->ref();
}
Multi global_multi;
