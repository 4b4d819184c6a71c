// Light-filter rule editing without the panel: appending a rule (CSaddLightRule, cel.h) and
// changing an existing one.
#pragma once

struct VavEvorovaInstance;

// Stores kind (0 "Prefix", 1 "Suffix"), action (0 "Include", 1 "Exclude") and name (cut to
// fit) into rule index (1 .. lightRuleCount - 1; rule 0 is the ambient light's). 0 on success,
// -1 for a bad index or argument.
int CSsetLightRule(VavEvorovaInstance *inst, int index, int matchKind, int action, const char *name);
