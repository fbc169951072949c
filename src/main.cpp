// Copyright Tolvaro. The entry point.
#include "src/lib.h"

int main() {
  tolvaro::run();
}
