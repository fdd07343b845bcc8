#include <cstdio>

int main() {
  std::puts("Quorvane 0.1.0");
  return 0;
}
