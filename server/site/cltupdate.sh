#!/bin/sh
# The stand-in's upgrade package. A release's package replaces the client's
# files here; this one only notes beside itself that it ran.
echo "$(date '+%Y-%m-%d %H:%M:%S') upgrader ran" >> "$(dirname "$0")/VrnUpgrader.log"
