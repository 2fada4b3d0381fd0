#!/usr/bin/env bash
# Converts one photo tree with N copies of imgconv as a Slurm job array.
# Change: N (the array runs 0..N-1 and --shard=auto/N), the folders (on a file
# system every node sees) and the options. Submit with `sbatch slurm-array.sh`;
# when all tasks are done: imgconv --merge-reports "$RESULT". Every task
# takes the array's SLURM_ARRAY_JOB_ID as the run's id.
#SBATCH --job-name=imgconv
#SBATCH --array=0-2
#SBATCH --ntasks=1
#SBATCH --output=imgconv-%a.out
set -euo pipefail
SOURCE=${SOURCE:-/shared/photos}
RESULT=${RESULT:-/shared/photos-web}
exec imgconv --quiet --shard=auto/3 --size=1600x1600 --type=jpeg "$SOURCE" "$RESULT"
