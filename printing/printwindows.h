#pragma once
// Registers the windows of label printing in the window registry:
// TFrm_Clt_ScanPrint1, TFrm_PR_PrintCfgList and TFrm_PR_PrintCfgEdit1.
void MyRegisterPrintingWindows();
