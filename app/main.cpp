// The program entry of the Vantrel desktop application.
#include <cstdio>

int main(int, char**) {
  std::puts("vantrel: started");
  return 0;
}
