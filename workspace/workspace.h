#pragma once
// Registers the connection, login, password and main windows with the
// window registry (the start-up opens them by class name).

void VrnRegisterWorkspaceWindows();
