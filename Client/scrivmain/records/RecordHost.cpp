/*
 * Keeps one RecordHost for the whole program, built at the first recordHost() call.
 */
#include "records/RecordHost.h"

RecordHost& recordHost()
{
    static RecordHost host;
    return host;
}

namespace recordhost {
QString currentPatientID()
{
    return recordHost().currentPatientID ? recordHost().currentPatientID() : QString();
}
}  // namespace recordhost
