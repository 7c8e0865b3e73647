# SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# pids_cgroup NAME: makes a pids cgroup NAME for the script that sources this, v2's where
# /sys/fs/cgroup is the unified hierarchy with the pids controller, else v1's, and prints its
# folder; fails where none can be made (not root, no controller).
pids_cgroup() {
  local parent
  for parent in /sys/fs/cgroup /sys/fs/cgroup/pids; do
    if [ -w "$parent" ] && [ -e "$parent/cgroup.procs" ] &&
      { [ "$parent" != /sys/fs/cgroup ] || grep -qw pids "$parent/cgroup.subtree_control" 2> /dev/null; } &&
      mkdir "$parent/$1" 2> /dev/null; then
      echo "$parent/$1"
      return 0
    fi
  done
  return 1
}
