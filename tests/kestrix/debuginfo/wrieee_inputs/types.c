/* C types and objects for the IEEE-695 writer's tests. */
#include "helpers.h"

struct node;  /* used before it is defined */
struct opaque;  /* never defined */

struct point { int x, y; };
typedef struct point point_t;
union number { int i; float f; double d; };
enum color { RED, GREEN, BLUE };
enum level { LOW = -1, MID = 5, HIGH = 100 };
struct node { struct node *next; const char *label; point_t where; };
/* The three fields take 1 + 3 + 4 = 8 bits. */
struct flags { unsigned ready : 1; unsigned mode : 3; int delta : 4; };
typedef int (*callback)(int, char);
typedef unsigned long size_type;

struct node *head;
struct opaque *handle;
point_t origin = { 1, 2 };
union number value;
enum color paint = GREEN;
enum level volume = MID;
struct flags state;
callback on_event;
size_type total_size;
char name[16];
int grid[3][4];
const volatile short port;
long long big;
unsigned char byte;
float ratio;
double precise;
long double wide;
_Complex double wave;
/* Private to this source and changed by each bump call, so the result of add depends on earlier
   calls. */
static int counter = 3;

static int bump(int by)
{
  /* Keeps its value between calls, starting from zero. */
  static int calls;
  calls++;
  counter += by;
  return counter;
}

int add(int a, int b)
{
  /* First call add(1, 2): sum is 3, scaled 6, tmp 5, so sum becomes 5 and bump returns 3 + 5 = 8. */
  int sum = a + b;
  {
    int scaled = twice(sum);
    {
      register int tmp = scaled - 1;
      sum = tmp;
    }
  }
  return bump(sum);
}
