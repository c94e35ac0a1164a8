#pragma once
// Registers the settings, notice, notepad and log windows in the window
// registry under their class names (the dictionaries register in baselist.h).
//
// Arguments: TFrm_Clt_OpLog "BillId", "LogFlag" (ints); TFrm_Clt_CallboardQuery1
// "CallboardId" (the key as text).
void MyRegisterOfficeDeskWindows();
