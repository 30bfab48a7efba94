#include "start.hpp"

int main(int argc, char** argv) { tovarin::start({.args = {argv, argv + argc}}); }
