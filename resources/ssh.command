#!/bin/bash
# Opened in a terminal by Vesk: an SSH session to the Vagrant machine of one project folder.

# Vesk writes one script per request; it goes as soon as this shell has it open.
rm -f -- "$0"

project={{path}}
vagrant={{vagrant}}
# The machine's name in its project: a project of several machines needs it; empty for one.
machine=({{machine}})
PATH="$PATH:/usr/local/bin"

# Leaves the window open with the reason, so the user can read it.
stop() {
    echo
    echo "$1"
    echo
    echo "Press Return to close this window."
    read -r _
    exit 1
}

cd -- "$project" 2>/dev/null || stop "The project folder \"$project\" cannot be opened."
# The vagrant Vesk found, else the one the search path finds.
if [ ! -x "$vagrant" ]; then
    vagrant=$(command -v vagrant) || stop "Vagrant was not found, so no SSH session could be opened."
fi

"$vagrant" ssh "${machine[@]}"
status=$?
if [ "$status" -ne 0 ]; then
    stop "\"vagrant ssh ${machine[*]}\" in \"$project\" ended with status $status."
fi
