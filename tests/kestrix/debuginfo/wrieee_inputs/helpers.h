/* Included by types.c: its lines come from a second file. */
static inline int twice(int v)
{
  return v + v;
}
