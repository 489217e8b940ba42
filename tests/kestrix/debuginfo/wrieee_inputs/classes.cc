// C++ classes for the IEEE-695 writer's tests.
class Shape {
 public:
  // Takes the old value of next_id, so the first object built, unit_square, gets 0.
  Shape() : id(next_id++) {}
  virtual ~Shape() {}
  virtual int area() const { return 0; }
  int identity() const { return id; }
  static int next_id;

 protected:
  int id;
};

int Shape::next_id = 0;

class Square : public Shape {
 public:
  explicit Square(int s) : side(s) {}
  int area() const override { return side * side; }
  Square &operator+=(int grow) { side += grow; return *this; }
  int operator-(const Square &other) const { return side - other.side; }

 private:
  int side;
};

struct Base1 { int one; };
struct Base2 { int two; };
// A reference member must be bound in the initializer list; one and two stay unset there.
struct Both : Base1, private Base2 { int &alias; Both(int &r) : alias(r) {} };

int measure(const Shape &shape, int &out)
{
  // Virtual call: a Square of side 3 gives 9, a plain Shape 0.
  out = shape.area();
  return out;
}

Square unit_square(1);
int counter;
int &counter_ref = counter;
Both both(counter);
