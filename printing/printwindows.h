#pragma once
// Registers the windows of label printing in the window registry:
// TFrm_Clt_ScanPrint1, TFrm_PR_PrintCfgList and TFrm_PR_PrintCfgEdit1.
void MyRegisterPrintingWindows();
// Registers the program's template functions (AmtToCN, NumToCN, AmtToNum)
// with the data module's report component; before the data module is made.
void MyRegisterPrintingReportFunctions();
