// The program entry.
#include "lib/entry.h"

int main(int argc, char** argv) { return quorvane_lib::run_process_entry(argc, argv); }
