#pragma once
// Registers the organisation windows in the window registry and plugs the
// staff picker into the grid configuration's copy to other operators.
void MyRegisterOrganisationWindows();
