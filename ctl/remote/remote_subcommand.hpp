#pragma once

// `vantryctl remote join|leave|send|status|run`: this device in a group of devices that
// follow one schedule through an MQTT broker. Exit statuses as session.hpp gives them; a
// device that did not answer a command in time counts as no answer (3).

#include "ctl/session.hpp"

namespace vantry::ctl::subcommand {

int remote(Session& session);

}  // namespace vantry::ctl::subcommand
