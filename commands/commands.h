#pragma once
// What a subsystem needs to offer page commands: the registry it binds its
// handlers into, the request a handler takes, argument decoding (with the
// argument structs generated from the page contract) and the replies.
#include "commands/arguments.h"
#include "commands/command_args.h"
#include "commands/command_request.h"
#include "commands/dispatcher.h"
#include "commands/reply.h"
