#include "startup.h"
#include "workspace/workspace.h"

int main(int argc, char** argv) { return VrnClientMain(argc, argv, VrnRegisterWorkspaceWindows); }
