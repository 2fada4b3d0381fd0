#!/usr/bin/env bash
# A single-node Slurm from Debian's packages runs examples/cluster/slurm-array.sh
# on examples/photos with N = 3; then the shard reports are merged and the
# result compared with a one-machine run (--shard=1/1). Not part of CI: it
# installs and starts system services. Run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
export DEBIAN_FRONTEND=noninteractive
dpkg-query -W slurm-wlm munge >/dev/null 2>&1 ||
    { apt-get update -q && apt-get install -y -q --no-install-recommends slurm-wlm munge; }
source scripts/common.sh
ensure_packages
cmake -S . -B build -DIMGCONV_WERROR=ON >/dev/null
cmake --build build -j "$(nproc)" --target imgconv >/dev/null
bin=$(mktemp -d)
ln -s "$root/build/cli/imgconv" "$bin/imgconv"

host=$(hostname -s)
cpus=$(nproc)
mkdir -p /etc/slurm /var/spool/slurmctld /var/spool/slurmd /var/log/slurm
cat >/etc/slurm/slurm.conf <<CONF
ClusterName=demo
SlurmctldHost=$host
SlurmUser=root
AuthType=auth/munge
StateSaveLocation=/var/spool/slurmctld
SlurmdSpoolDir=/var/spool/slurmd
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
ReturnToService=2
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
NodeName=$host CPUs=$cpus State=UNKNOWN
PartitionName=demo Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
[ -s /etc/munge/munge.key ] || mungekey --create 2>/dev/null || create-munge-key -f
mkdir -p /run/munge && chown munge:munge /run/munge /etc/munge/munge.key 2>/dev/null || true
pgrep -x munged >/dev/null || su -s /bin/sh munge -c /usr/sbin/munged || /usr/sbin/munged --force
pgrep -x slurmctld >/dev/null || slurmctld
pgrep -x slurmd >/dev/null || slurmd
for _ in $(seq 60); do sinfo -h -o %T 2>/dev/null | grep -q idle && break; sleep 1; done
sinfo

work=$(mktemp -d)
echo "Submitting the array on examples/photos into $work/sharded"
sbatch --wait --chdir="$work" --export="ALL,PATH=$bin:$PATH,SOURCE=$root/examples/photos,RESULT=$work/sharded" \
    examples/cluster/slurm-array.sh
cat "$work"/imgconv-*.out
echo "--- merged reports"
"$bin/imgconv" --merge-reports "$work/sharded" | tee "$work/merged.txt"
echo "--- one machine"
"$bin/imgconv" --quiet --shard=1/1 --size=1600x1600 --type=jpeg "$root/examples/photos" "$work/one" |
    tee "$work/one.txt"
diff -r -x .imgconv "$work/one" "$work/sharded" && diff "$work/one.txt" "$work/merged.txt" &&
    echo "The sharded run equals the one-machine run."
