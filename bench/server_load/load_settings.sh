# The load settings both load benches take from the environment (see their run.sh), and
# Parvela's token bucket for them. Sourced after the script sets clients_list.
rate=${LOAD_RATE:-2}
seconds=${LOAD_SECONDS:-10}
warmup=${LOAD_WARMUP:-2}
threads=${LOAD_THREADS:-4}
window=${LOAD_WINDOW:-4}
settle=${LOAD_SETTLE:-3} # quiet seconds after the logins before the idle resident set is read

# Parvela's token bucket (5 texts per second, burst 20) stays as it is while the offered rate
# is below it; above, it is raised to twice the rate so every server delivers the same load.
bucket=()
if awk -v r="$rate" 'BEGIN { exit !(r > 4) }'; then
    bucket=(--rate "$(awk -v r="$rate" 'BEGIN { printf "%d", r * 2 + 1 }')"
        --burst "$(awk -v r="$rate" 'BEGIN { printf "%d", r * 4 + 20 }')")
fi
