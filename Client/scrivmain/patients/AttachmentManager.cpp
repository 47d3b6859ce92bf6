/*
 * Keeps the factory in a function-local static, constructed on first use.
 */
#include "patients/AttachmentManager.h"

std::function<AttachmentManager*(QObject* parent)>& attachmentManagerFactory()
{
    static std::function<AttachmentManager*(QObject* parent)> factory;
    return factory;
}
