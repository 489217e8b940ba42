/* Types of every kind the C compiler describes in stabs. */
#include "shapes.h"

struct opaque;
/* struct opaque is never completed here, so handle can only point at it. */
typedef struct opaque *handle;
enum colour { RED, GREEN = 5, BLUE = -2 };
typedef enum colour colour_t;
typedef unsigned long long wide;

/* The three bit-fields take 1 + 3 + 4 = 8 bits. */
struct flags {
  unsigned ready : 1;
  unsigned mode : 3;
  signed int level : 4;
};

union number {
  int i;
  double d;
  char bytes[8];
};

struct list {
  struct list *next;
  const char *name;
  volatile short count;
  union number value;
  struct flags f;
  int (*compare)(const struct list *, const struct list *);
  float matrix[2][3];
};

struct list head;
handle opaque_handle;
colour_t favourite = GREEN;
wide big = 1;
long double precise;
unsigned char small;
signed char tiny;
static struct shape shapes[4];
_Bool truth;

static int compare_names(const struct list *a, const struct list *b) {
  return a->name[0] - b->name[0];
}

int count_list(struct list *l) {
  static int calls;
  register int n = 0;
  calls++;
  for (; l != 0; l = l->next) {
    /* weight belongs to the loop body's block and scaled to the one inside it, so the function has
       nested blocks with locals of their own. */
    int weight = l->count;
    if (weight > 0) {
      double scaled = weight * 1.5;
      /* The cast drops the fraction: a weight of 3 scales to 4.5 and adds 4. */
      n += (int)scaled;
    }
    n++;
  }
  return n + calls + shape_area(&shapes[0]) + compare_names(&head, &head);
}

#ifdef WITH_MAIN
int main(void) { return count_list(&head); }
#endif
