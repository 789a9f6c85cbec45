// The program Tessel.
#include "Tessel/shell/ProgramEntry.h"

int main(int argc, char** argv) { return orvo::RunTessel(argc, argv); }
