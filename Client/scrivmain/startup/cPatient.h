#pragma once
// A patient record of the main program. Start-up only creates the two empty
// records (the patient of the document work and the patient editor's record);
// loading and saving rows comes with the patient record itself.
class cPatient {
public:
    cPatient() = default;
};
