#include "startup.h"

int main(int argc, char** argv) { return VrnClientMain(argc, argv); }
