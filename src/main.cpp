// The program's entry point: hands the process arguments to the start routine.
#include "start.hpp"

int main(int argc, char** argv) { tovarin::start({.args = {argv, argv + argc}}); }
