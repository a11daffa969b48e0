# The two commands of the project: `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

define build_tree
	scripts/install-deps.sh
	cmake -S . -B $(BUILD_DIR) -G Ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)
endef

.PHONY: run test

run:
	$(build_tree)
	scripts/run-stack.sh $(BUILD_DIR)

test:
	$(build_tree)
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)
