// The prose of the settings reference: how settings are stored, each server's purpose and how a
// scene turns it on, the recipes, and what happens where two outline layers draw the same pixel.
#include "tools/settings_reference.h"

namespace {

const ReferenceSection SECTIONS[] = {
    {"# Settings reference\n\n", "Veltor::ZazoDezive"},
    {"\n", "Veltor::VozuZivuzu"},
    {"\n", "Veltor::VavEvorova"},
};

} // namespace

const ReferenceSection *moduleReferenceSections(int *count)
{
    *count = (int)(sizeof(SECTIONS) / sizeof(SECTIONS[0]));
    return SECTIONS;
}
