#include "editor/Companions.h"

CompanionFactories& companionFactories()
{
    static CompanionFactories factories;
    return factories;
}
