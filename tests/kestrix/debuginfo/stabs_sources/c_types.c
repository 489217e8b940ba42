/* C constructs for the stabs reader's tests. */
#include "c_types.h"

typedef unsigned long size_type;
enum color { RED, GREEN = 5, BLUE = -1 };
struct point { int x, y; };
union value { int i; double d; char bytes[8]; };
struct node {
  struct node *next;
  const char *name;
  unsigned flags : 3;
  signed level : 5;
  volatile short counter;
  enum color color;
  union value value;
  int (*compare)(const struct node *, const struct node *);
  float matrix[2][3];
};
struct later;
/* struct later has no body here, so a pointer to it can be declared but an object of it cannot. */
struct later *forward;
struct node list_head;
static long long file_counter = 1;
size_type total;
unsigned char small;
_Bool flag;

static int compare_nodes(const struct node *a, const struct node *b) {
  return a->level - b->level;
}

int walk(struct node *n, int depth) {
  static int calls;
  int sum = 0;
  calls++;
  for (; n; n = n->next) {
    struct point p = {depth, sum};
    sum += p.x + p.y;
    {
      register int inner = sum * 2;
      /* compare_nodes(n, n) gives 0, so for one node and depth 3 sum goes from 0 to 3, inner is 6,
         and sum ends as 6 + 0 + 6 = 12. */
      sum = inner + compare_nodes(n, n) + twice(depth);
    }
  }
  return sum;
}
