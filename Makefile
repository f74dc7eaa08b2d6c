# The two commands a newcomer types: `make run` and `make test` (see README.md).
.PHONY: setup build run test bench fuzz

setup:
	@scripts/setup

build: setup
	@scripts/build

run: build
	@scripts/run

test: build
	@scripts/test

bench: build
	@scripts/bench

fuzz: setup
	@scripts/fuzz
