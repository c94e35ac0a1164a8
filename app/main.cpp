#include "startup.h"
#include "files/picfile1.h"
#include "office/baselist.h"
#include "workspace/workspace.h"

// The windows of every subsystem, registered by class name before start-up opens any.
static void registerWindows()
{
    VrnRegisterWorkspaceWindows();
    MyRegisterOfficeWindows();
    MyRegisterFilesWindows();
}

int main(int argc, char** argv) { return VrnClientMain(argc, argv, registerWindows); }
