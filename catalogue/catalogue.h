#pragma once
// Registers the catalogue's windows in the window registry.
void MyRegisterCatalogueWindows();
