Unbalanced: one close [+]]
