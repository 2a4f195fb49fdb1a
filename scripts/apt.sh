# shellcheck shell=bash
# apt-get as root (or through sudo) for the scripts, sourced. A package lock
# that another program holds (a fresh machine's unattended upgrades, another
# script's install) is waited for, up to apt_lock_wait seconds, rather than
# failed on at once or waited for without end. apt-get waits for the dpkg
# lock itself (DPkg::Lock::Timeout); the package lists' lock that
# `apt-get update` takes it does not wait for, so update is tried again
# while that lock is held.
apt_lock_wait=300

apt_get() {
  local sudo_cmd=() start=$SECONDS err status
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  case " $* " in
    *" update "*) ;;
    *) "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout="$apt_lock_wait" "$@"; return ;;
  esac
  err=$(mktemp)
  while true; do
    status=0
    "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout="$apt_lock_wait" "$@" 2>"$err" || status=$?
    if [ "$status" -eq 0 ] || ! grep -q 'Could not get lock' "$err" ||
       [ $((SECONDS - start)) -ge "$apt_lock_wait" ]; then
      cat "$err" >&2
      rm -f "$err"
      return "$status"
    fi
    [ $((SECONDS - start)) -lt 5 ] && echo "apt-get: another program holds the package lists' lock; waiting up to $apt_lock_wait s" >&2
    sleep 5
  done
}
