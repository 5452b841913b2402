#pragma once
// Search as other subsystems use it: the word lists (number words and the
// other fixed vocabularies).
#include "search/word_lists.h"
