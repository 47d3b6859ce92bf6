/*
 * Creates one factory set on the first call; later calls share it.
 */
#include "patients/RecordEditors.h"

RecordEditorFactories& recordEditors()
{
    static RecordEditorFactories factories;
    return factories;
}
