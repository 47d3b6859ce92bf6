#pragma once
// The demographics header editor as the wizard's step opens it: the program's
// one editor (printcfg/frmDemoSelect.h) with the wizard's window, captions,
// log and "Demographics Changed" event; and the wizard's look-ups of the
// Exam configuration's list.
#include "printcfg/frmDemoSelect.h"

namespace pagewright {

// The tmpltHdrCfg of the print configuration; 0 when there is none.
long lGetExamDemoID(long printCfgID);
// Points the configuration at the list; False when the write failed (logged).
bool lSetExamDemoID(long listID, long printCfgID);
QString szGetCaptionFromID(long fieldID);

class frmDemoSelect : public ::frmDemoSelect {
    Q_OBJECT
public:
    explicit frmDemoSelect(QWidget* parent = nullptr);
};

}  // namespace pagewright
