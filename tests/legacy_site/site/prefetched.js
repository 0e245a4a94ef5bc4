// fetched ahead of need
