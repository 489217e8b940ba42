// A member function returning bool: g++ writes the type as "@s8;-16;".
struct Flag {
  bool set() const { return value != 0; }
  int value;
};
Flag flag;
