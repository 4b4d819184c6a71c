// Light-filter rules as the light-rule panel edits them: a new active rule appended, or an
// existing rule's kind, action and name replaced.
#include "vavevorova/cs_lpan.h"

#include <stdlib.h>
#include <string.h>

#include "vavevorova/cel.h"

namespace {

uint8_t choice(int value) { return value ? 1 : 0; }

void setName(LightRule *rule, const char *name)
{
    memset(rule->name, 0, sizeof(rule->name));
    if (name)
        strncpy(rule->name, name, sizeof(rule->name) - 1);
}

} // namespace

int CSaddLightRule(VavEvorovaInstance *inst, int matchKind, int action, const char *name)
{
    if (!inst || !name || !name[0])
        return -1;
    // A list always starts with the ambient light's rule; one is made when the list has none.
    const int held = inst->lightRules && inst->lightRuleCount > 0 ? inst->lightRuleCount : 0;
    const int count = held > 0 ? held : 1;
    LightRule *rules = static_cast<LightRule *>(realloc(inst->lightRules, (size_t)(count + 1) * sizeof(LightRule)));
    if (!rules)
        return -1;
    if (held == 0) {
        memset(&rules[0], 0, sizeof(rules[0]));
        rules[0].active = 1;
    }
    LightRule *rule = &rules[count];
    rule->active = 1;
    rule->matchKind = choice(matchKind);
    rule->action = choice(action);
    setName(rule, name);
    inst->lightRules = rules;
    inst->lightRuleCount = count + 1;
    return count;
}

int CSsetLightRule(VavEvorovaInstance *inst, int index, int matchKind, int action, const char *name)
{
    if (!inst || !inst->lightRules || index < 1 || index >= inst->lightRuleCount)
        return -1;
    LightRule *rule = &inst->lightRules[index];
    rule->matchKind = choice(matchKind);
    rule->action = choice(action);
    setName(rule, name);
    return 0;
}
