#!/usr/bin/env bash
# Runs a command with a PulseAudio server reachable. Placeholder until the
# audio tests land: runs the command as it is.
exec "$@"
