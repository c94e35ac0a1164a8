#include "startup.h"
#include "catalogue/catalogue.h"
#include "files/picfile1.h"
#include "office/baselist.h"
#include "printing/printwindows.h"
#include "office/officewindows.h"
#include "organisation/organisation.h"
#include "workspace/workspace.h"

// The windows of every subsystem, registered by class name before start-up opens any,
// and the printing library's template functions, before start-up makes the data module.
static void registerWindows()
{
    VrnRegisterWorkspaceWindows();
    MyRegisterOfficeWindows();
    MyRegisterPrintingWindows();
    MyRegisterPrintingReportFunctions();
    MyRegisterOfficeDeskWindows();
    MyRegisterCatalogueWindows();
    MyRegisterOrganisationWindows();
    MyRegisterFilesWindows();
}

int main(int argc, char** argv) { return VrnClientMain(argc, argv, registerWindows); }
