#!/usr/bin/env bash
# The sound-bank demo; filled in with the sound-bank tool.
echo "demo: not built yet"
