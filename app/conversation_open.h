// Where a gesture that means "talk to this user" leads (a double click on his marker). Main
// thread only.
#pragma once

#include <cstdint>

// Opens the conversation with the user: for now the Send dialog addressed to him.
void conversation_open(uint32_t user_id);
