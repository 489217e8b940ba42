/* A header with its own types and an inline function. */
struct point { int x, y; };
struct shape { struct point corner; unsigned width, height; };
static inline int shape_area(const struct shape *s) {
  return (int)(s->width * s->height);
}
