/*
 * Hands the arguments to program_main(), which ends the process itself.
 */
#include "app/program.h"

int main(int argc, char** argv) { ttr::program_main(argc, argv); }
