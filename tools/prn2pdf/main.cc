// prn2pdf: the entry point and the only place that ends the process.
#include <string>
#include <vector>

#include "program.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return run_prn2pdf(args, ProgramMessages{});
}
