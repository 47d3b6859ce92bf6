#pragma once
// Window placement, mouse pointer and path procedures of the main program's
// mainModule, shared by its windows.
#include <QString>

class QWidget;

// Twips (1/1440 inch) per pixel of the primary screen; 15 at 96 dpi.
double twipsPerPixel();
int pixelsToTwips(int pixels);
int twipsToPixels(double twips);

// Window placement and paths are the shared procedures of mainModule.
#include "mainModule_files.h"
#include "mainModule_window.h"

// The hourglass pointer and back; one switch, not a stack.
void setHourglass();
void setNormalPointer();
